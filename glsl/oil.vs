#version 120
// Vertex stage of the oil film: eye-space normal and eye vector per vertex.
varying vec3 normal;
varying vec3 eye;
varying vec2 uv;

void main()
{
    normal = gl_NormalMatrix * gl_Normal;
    eye = -(gl_ModelViewMatrix * gl_Vertex).xyz;
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
