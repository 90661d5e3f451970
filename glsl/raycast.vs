#version 120
// Vertex stage of the ray-cast passes. The rectangle arrives under an identity
// projection and stays where it is; every pixel becomes a ray. The modelview
// carries the pass's turn of the object: its rotation part, applied as an inverse,
// moves the camera around the object instead. A program that needs no turn reads
// only screen and view_dir, so an undefined modelview cannot reach it.
const float ASPECT = 16.0 / 9.0;   // the wide targets the ray casts draw into
const float LENS = 0.8;            // tangent of half the vertical field of view

varying vec2 screen;     // -1..1 across the target
varying vec3 view_dir;   // camera-space ray, looking down -z, not normalised
varying vec3 ray_dir;    // the same ray in object space
varying vec3 cam_back;   // object-space axis from the object towards the camera

void main()
{
    screen = gl_Vertex.xy;
    view_dir = vec3(gl_Vertex.x * ASPECT * LENS, gl_Vertex.y * LENS, -1.0);
    mat3 turn = mat3(gl_ModelViewMatrix);
    // A vector times a matrix uses its transpose, the inverse of a rotation.
    ray_dir = view_dir * turn;
    cam_back = vec3(0.0, 0.0, 1.0) * turn;
    gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
}
