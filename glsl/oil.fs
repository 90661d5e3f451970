#version 120
// Oil film: thin-film interference. The film's thickness comes from a texture,
// the path through it from the viewing angle, and each colour channel is lit
// where its wavelength interferes constructively.
uniform sampler2D thickness;
uniform float film;

varying vec3 normal;
varying vec3 eye;
varying vec2 uv;

void main()
{
    vec3 n = length(normal) > 1.0e-6 ? normalize(normal) : vec3(0.0, 0.0, 1.0);
    vec3 e = length(eye) > 1.0e-6 ? normalize(eye) : vec3(0.0, 0.0, 1.0);
    float cos_t = sqrt(max(1.0 - (1.0 - dot(n, e) * dot(n, e)) / 1.96, 0.0));   // refraction index 1.4
    float path = 2.0 * 1.4 * film * (0.5 + texture2D(thickness, uv).r) * cos_t;
    vec3 wavelength = vec3(0.65, 0.53, 0.45);   // micrometres
    vec3 colour = 0.5 + 0.5 * cos(6.2831853 * path / wavelength);
    float fresnel = 0.15 + 0.85 * pow(1.0 - abs(dot(n, e)), 4.0);
    gl_FragColor = vec4(colour * fresnel, 1.0);
}
