#version 120
// Flight through a quaternion Julia set, textured from three sides with "texture"
// and lit softly (julia_common.glsl, placed after the #version line, has the set,
// the march and the lighting). "f" places the camera: it rises from 5.5 to about
// 12 and then falls below 0 over the flight; the camera circles the object close
// by, draws back a little, then comes up to it and into it. Rays that start
// inside walk out first, so the camera seems to pass through walls. Where no ray
// hits, alpha is 0 so the pass's blending leaves the target as it is.
varying vec2 screen;

const float ORBIT_RATE = 0.25;   // radians of orbit per unit of "f"

// Distance from the object's centre for the flight parameter: 1.45 at the start
// (the object fills much of the frame), 1.8 at the far end, and on the way back
// the approach speeds up smoothly until the camera is inside the set.
float camera_distance(float f)
{
    float x = f - 5.5;
    return max(1.49 + 0.09 * x - 0.04 * sqrt(x * x + 1.0), 0.3);
}

// A turn about the vertical axis of the object.
mat3 orbit_turn(float angle)
{
    float c = cos(angle), s = sin(angle);
    return mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c);
}

void main()
{
    // The camera circles the object as "f" moves, so the long flight never stands
    // still, and stays close enough for the object to fill much of the frame.
    mat3 orbit = orbit_turn(ORBIT_RATE * (f - 5.5));
    vec3 rd = orbit * normalize(ray_dir);
    vec3 ro = orbit * normalize(cam_back) * camera_distance(f);

    float t, trap, used, closest, nearest, glow;
    if (!trace(ro, rd, t, trap, used, closest, nearest, glow)) {
        gl_FragColor = near_miss(closest, nearest, 0.0, vec3(0.0));
        return;
    }
    gl_FragColor = shade_hit(ro, rd, t, trap, used, 0.12, 1.1);
}
