#version 120
// Distortion with a metallic sheen. The picture's own brightness is read as a
// relief: its slope pushes the lookup sideways ("power", in about a third of a
// pixel per unit, either sign) and lights the relief like polished metal
// ("metallic"). The sheen saturates, so even very high values stay a sheen.
uniform sampler2D texture;
uniform float texWidth;
uniform float texHeight;
uniform float power;
uniform float metallic;

varying vec2 uv;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);
const float MAX_SHIFT = 24.0;   // pixels: bounds the displacement for any power

float luma_at(vec2 p) { return dot(texture2D(texture, p).rgb, LUMA); }

void main()
{
    vec2 px = 1.0 / vec2(max(texWidth, 1.0), max(texHeight, 1.0));
    vec2 d = 1.5 * px;
    vec2 slope = vec2(luma_at(uv + vec2(d.x, 0.0)) - luma_at(uv - vec2(d.x, 0.0)),
                      luma_at(uv + vec2(0.0, d.y)) - luma_at(uv - vec2(0.0, d.y)));
    vec2 shift = slope * power * 0.35;
    float len = length(shift);
    if (len > MAX_SHIFT) shift *= MAX_SHIFT / len;
    vec3 base = texture2D(texture, uv + shift * px).rgb;

    // Sheen: the relief's normal against a light from the upper left.
    float m = max(metallic, 0.0);
    float sheen = m / (m + 14.0);   // 0 .. 1, half at 14
    vec3 n = normalize(vec3(-slope * (2.0 + 6.0 * sheen), 1.0));
    vec3 h = normalize(vec3(-0.35, 0.45, 1.0) + vec3(0.0, 0.0, 1.0));
    float highlight = pow(max(dot(n, h), 0.0), 12.0 + 60.0 * sheen);
    float rim = 1.0 - n.z;   // edges catch the environment
    float grey = dot(base, LUMA);
    vec3 chrome = vec3(grey) * (0.75 + 0.5 * rim) + vec3(0.9, 0.95, 1.0) * highlight * 0.6;
    vec3 c = mix(base, chrome, 0.45 * sheen) + base * highlight * 0.25 * sheen;
    // Roll off instead of clipping where the sheen meets highlights.
    vec3 over = max(c - 0.8, 0.0);
    c = min(c, 0.8) + 0.2 * (1.0 - exp(-over * 5.0));
    gl_FragColor = vec4(c, 1.0);
}
