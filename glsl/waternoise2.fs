#version 120
// Moving water noise from a 2D noise texture: two layers of the texture drift
// against each other at different scales, and their product gives the
// cell-like brightness of light on a rippled surface.
uniform sampler2D noise;
uniform float time;
uniform float scale;

varying vec2 uv;

void main()
{
    vec2 p = uv * scale;
    float a = texture2D(noise, p + vec2(time * 0.031, time * 0.017)).r;
    float b = texture2D(noise, p * 1.73 - vec2(time * 0.023, -time * 0.029)).r;
    float caustic = pow(1.0 - abs(a - b), 6.0);
    vec3 deep = vec3(0.02, 0.12, 0.18);
    vec3 shallow = vec3(0.25, 0.6, 0.7);
    gl_FragColor = vec4(mix(deep, shallow, caustic), 1.0);
}
