#version 120
// A ray-cast ball: the ray meets a sphere of radius "radius" exactly; the hit
// is lit with a diffuse key light and a highlight and textured by its latitude
// and longitude. Outside the ball alpha is 0.
uniform sampler2D texture;
uniform float radius;
uniform float f;

varying vec3 ray_dir;
varying vec3 cam_back;

void main()
{
    vec3 rd = normalize(ray_dir);
    vec3 ro = normalize(cam_back) * max(f, 0.01);
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - radius * radius);
    if (disc < 0.0) { gl_FragColor = vec4(0.0); return; }
    float t = -b - sqrt(disc);
    if (t < 0.0) { gl_FragColor = vec4(0.0); return; }
    vec3 n = normalize(ro + rd * t);
    vec2 map = vec2(atan(n.z, n.x) / 6.2831853 + 0.5, asin(clamp(n.y, -1.0, 1.0)) / 3.14159265 + 0.5);
    vec3 key = normalize(vec3(0.5, 0.7, 0.5));
    float diffuse = max(dot(n, key), 0.0);
    float highlight = pow(max(dot(reflect(rd, n), key), 0.0), 32.0);
    vec3 c = texture2D(texture, map).rgb * (0.2 + 0.8 * diffuse) + highlight * 0.5;
    gl_FragColor = vec4(c, 1.0);
}
