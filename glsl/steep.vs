#version 120
// Vertex stage of the steep parallax programs: the eye and light vectors in
// tangent space, from the tangent the mesh builder puts in texture unit 1.
varying vec2 uv;
varying vec3 eye_tangent;
varying vec3 light_tangent;

void main()
{
    uv = gl_MultiTexCoord0.xy;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 t = gl_NormalMatrix * gl_MultiTexCoord1.xyz;
    t = length(t) > 1.0e-6 ? normalize(t - n * dot(n, t)) : vec3(1.0, 0.0, 0.0);
    vec3 b = cross(n, t);
    vec3 p = (gl_ModelViewMatrix * gl_Vertex).xyz;
    vec3 to_eye = -p;
    vec3 to_light = gl_LightSource[0].position.xyz - p * gl_LightSource[0].position.w;
    eye_tangent = vec3(dot(to_eye, t), dot(to_eye, b), dot(to_eye, n));
    light_tangent = vec3(dot(to_light, t), dot(to_light, b), dot(to_light, n));
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
