#version 120
// Water noise from a 3D noise volume: the surface position selects x and y and
// time scrolls through z, so the ripples change shape instead of only drifting.
uniform sampler3D noise;
uniform float time;
uniform float scale;

varying vec3 position;

void main()
{
    vec3 p = vec3(position.xz * scale, time * 0.05);
    float n = texture3D(noise, p).r * 0.6 + texture3D(noise, p * 2.03 + 0.37).r * 0.4;
    float ridge = 1.0 - abs(n * 2.0 - 1.0);
    ridge = ridge * ridge * ridge;
    gl_FragColor = vec4(mix(vec3(0.03, 0.1, 0.16), vec3(0.7, 0.9, 0.95), ridge), 1.0);
}
