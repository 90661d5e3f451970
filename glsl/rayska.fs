#version 120
// Light shafts: the bright parts of the picture are smeared along rays from a
// centre point, each sample a little weaker, and added to the picture.
uniform sampler2D texture;
uniform vec2 centre;
uniform float length_scale;
uniform float strength;

varying vec2 uv;

const int SAMPLES = 24;

void main()
{
    vec2 delta = (uv - centre) * length_scale / float(SAMPLES);
    vec2 p = uv;
    float weight = 1.0;
    vec3 shafts = vec3(0.0);
    for (int i = 0; i < SAMPLES; i++) {
        p -= delta;
        vec3 s = texture2D(texture, p).rgb;
        shafts += max(s - 0.5, 0.0) * weight;
        weight *= 0.93;
    }
    vec3 base = texture2D(texture, uv).rgb;
    gl_FragColor = vec4(base + shafts * strength / float(SAMPLES), 1.0);
}
