#version 120
// Old video: the colour channels slip apart sideways, every other line is
// darker, a slow bright band rolls up the picture and grain flickers over it.
uniform sampler2D texture;
uniform float time;
uniform float height;

varying vec2 uv;

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main()
{
    float slip = 0.002 + 0.002 * sin(time * 3.0 + uv.y * 40.0);
    vec3 c = vec3(texture2D(texture, uv + vec2(slip, 0.0)).r, texture2D(texture, uv).g,
                  texture2D(texture, uv - vec2(slip, 0.0)).b);
    float line = 0.85 + 0.15 * step(0.5, fract(uv.y * height * 0.5));
    float band = 1.0 + 0.12 * smoothstep(0.9, 1.0, sin((uv.y - time * 0.1) * 6.2831853));
    float grain = (hash(uv * 1000.0 + fract(time)) - 0.5) * 0.08;
    gl_FragColor = vec4(c * line * band + grain, 1.0);
}
