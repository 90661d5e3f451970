#version 120
// Vertex stage of every full-screen pass: the quad is already in -1..1 under an
// orthographic projection, so it only goes through the fixed matrices and keeps
// its texture coordinate for the fragment stage.
varying vec2 uv;

void main()
{
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
