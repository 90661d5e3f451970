#version 120
// Vertex stage of the water-noise programs: the surface's texture coordinate
// and its object-space position, which the noise is computed from.
varying vec2 uv;
varying vec3 position;

void main()
{
    uv = gl_MultiTexCoord0.xy;
    position = gl_Vertex.xyz;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
