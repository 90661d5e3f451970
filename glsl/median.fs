#version 120
// 3 x 3 median filter: removes speckle while keeping edges. Each channel's
// median comes from a fixed network of min/max exchanges.
uniform sampler2D texture;
uniform float width;
uniform float height;

varying vec2 uv;

void swap_sort(inout vec3 a, inout vec3 b)
{
    vec3 lo = min(a, b);
    b = max(a, b);
    a = lo;
}

void main()
{
    vec2 d = 1.0 / vec2(max(width, 1.0), max(height, 1.0));
    vec3 v0 = texture2D(texture, uv + vec2(-d.x, -d.y)).rgb;
    vec3 v1 = texture2D(texture, uv + vec2(0.0, -d.y)).rgb;
    vec3 v2 = texture2D(texture, uv + vec2(d.x, -d.y)).rgb;
    vec3 v3 = texture2D(texture, uv + vec2(-d.x, 0.0)).rgb;
    vec3 v4 = texture2D(texture, uv).rgb;
    vec3 v5 = texture2D(texture, uv + vec2(d.x, 0.0)).rgb;
    vec3 v6 = texture2D(texture, uv + vec2(-d.x, d.y)).rgb;
    vec3 v7 = texture2D(texture, uv + vec2(0.0, d.y)).rgb;
    vec3 v8 = texture2D(texture, uv + vec2(d.x, d.y)).rgb;
    // The classic 19-exchange median-of-nine network; the median ends in v4.
    swap_sort(v1, v2); swap_sort(v4, v5); swap_sort(v7, v8);
    swap_sort(v0, v1); swap_sort(v3, v4); swap_sort(v6, v7);
    swap_sort(v1, v2); swap_sort(v4, v5); swap_sort(v7, v8);
    swap_sort(v0, v3); swap_sort(v5, v8); swap_sort(v4, v7);
    swap_sort(v3, v6); swap_sort(v1, v4); swap_sort(v2, v5);
    swap_sort(v4, v7); swap_sort(v4, v2); swap_sort(v6, v4);
    swap_sort(v4, v2);
    gl_FragColor = vec4(v4, 1.0);
}
