#version 120
// Cross-fade of two pictures, with an optional soft wipe: "wipe" 0 fades
// evenly, larger values sweep the change across the screen from left to right.
uniform sampler2D texture;
uniform sampler2D texture2;
uniform float amount;
uniform float wipe;

varying vec2 uv;

void main()
{
    float edge = amount * (1.0 + wipe) - uv.x * wipe;
    float k = clamp(edge, 0.0, 1.0);
    gl_FragColor = mix(texture2D(texture, uv), texture2D(texture2, uv), k);
}
