#version 120
// Water: a reflection drawn from the screen, bent by a scrolling normal map,
// over a deep water colour; grazing views reflect more (Fresnel).
uniform sampler2D reflection;
uniform sampler2D normals;
uniform float time;

varying vec4 projected;
varying vec2 uv;
varying vec3 eye;

void main()
{
    vec3 n1 = texture2D(normals, uv * 4.0 + vec2(time * 0.02, 0.0)).rgb * 2.0 - 1.0;
    vec3 n2 = texture2D(normals, uv * 7.0 - vec2(0.0, time * 0.03)).rgb * 2.0 - 1.0;
    vec3 n = normalize(vec3(0.0, 0.0, 1.0) + (n1 + n2) * 0.15);
    float w = abs(projected.w) > 1.0e-6 ? projected.w : 1.0e-6;
    vec2 screen = projected.xy / w * 0.5 + 0.5 + n.xy * 0.03;
    vec3 reflected = texture2D(reflection, screen).rgb;
    vec3 e = length(eye) > 1.0e-6 ? normalize(eye) : vec3(0.0, 0.0, 1.0);
    float fresnel = 0.1 + 0.9 * pow(1.0 - abs(dot(e, n)), 5.0);
    gl_FragColor = vec4(mix(vec3(0.01, 0.06, 0.09), reflected, fresnel), 1.0);
}
