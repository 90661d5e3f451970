#version 120
// Down half of the bloom pyramid: each output pixel is the mean of the 2 x 2
// source texels it covers, so the level keeps the picture's brightness.
uniform sampler2D hi;
uniform float xinc;   // one source texel across
uniform float yinc;   // one source texel up

varying vec2 uv;

void main()
{
    vec2 h = 0.5 * vec2(xinc, yinc);
    vec4 sum = texture2D(hi, uv + vec2(-h.x, -h.y));
    sum += texture2D(hi, uv + vec2(h.x, -h.y));
    sum += texture2D(hi, uv + vec2(-h.x, h.y));
    sum += texture2D(hi, uv + vec2(h.x, h.y));
    gl_FragColor = sum * 0.25;
}
