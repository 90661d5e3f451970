#version 120
// Vertex stage of the water surface: the projected position doubles as the
// screen coordinate of the reflection texture, and the eye vector feeds the
// Fresnel term.
varying vec4 projected;
varying vec2 uv;
varying vec3 eye;

void main()
{
    uv = gl_MultiTexCoord0.xy;
    eye = -(gl_ModelViewMatrix * gl_Vertex).xyz;
    projected = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_Position = projected;
}
