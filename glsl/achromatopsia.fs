#version 120
// Colour grading towards grey. "intensity" takes the colour away, "contrast"
// bends the tones of the lightly smoothed picture into an S-curve (1 leaves them
// as they are), "bw" pushes the picture to black and white, "bri" and "fade"
// scale the light, "xmul" and "ymul" scale the picture about its centre, and
// "ofade" closes an iris from the edges (1 leaves only a faint vignette).
uniform sampler2D texture;
uniform float bri;
uniform float intensity;
uniform float fade;
uniform float xmul;
uniform float ymul;
uniform float bw;
uniform float contrast;
uniform float ofade;

varying vec2 uv;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);

float tanh_safe(float x)
{
    float e = exp(2.0 * clamp(x, -10.0, 10.0));
    return (e - 1.0) / (e + 1.0);
}

// S-curve through (0,0), (0.5,0.5) and (1,1); its steepness grows with k and it
// becomes the identity as k goes to 0.
vec3 s_curve(vec3 x, float k)
{
    k = max(k, 0.001);
    float norm = 0.5 / tanh_safe(0.5 * k);
    return vec3(0.5 + norm * tanh_safe(k * (x.r - 0.5)),
                0.5 + norm * tanh_safe(k * (x.g - 0.5)),
                0.5 + norm * tanh_safe(k * (x.b - 0.5)));
}

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

// Luminance over a small neighbourhood (about four pixels across): the tone
// curve follows this, so strong contrast bends the shapes of the picture but
// does not amplify its pixel-sized grain. Each filtered tap between pixels is
// already a 2 x 2 mean.
float smooth_grey(vec2 p)
{
    vec2 px = vec2(abs(dFdx(p.x)), abs(dFdy(p.y)));
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 2; i++) {
        vec2 d = (0.5 + float(i)) * px;
        sum += texture2D(texture, p + vec2(d.x, d.y)).rgb + texture2D(texture, p + vec2(-d.x, d.y)).rgb;
        sum += texture2D(texture, p + vec2(d.x, -d.y)).rgb + texture2D(texture, p + vec2(-d.x, -d.y)).rgb;
    }
    return dot(sum / 8.0, LUMA) * bri;
}

void main()
{
    vec2 p = (uv - 0.5) * vec2(xmul, ymul) + 0.5;
    vec3 c = texture2D(texture, p).rgb * bri;
    float grey = dot(c, LUMA);
    c = mix(c, vec3(grey), clamp(intensity, 0.0, 1.0));
    float black_white = clamp(bw, 0.0, 1.0);
    c = mix(c, vec3(smoothstep(0.35, 0.65, grey)), black_white);

    // Contrast moves each pixel by what the curve does to its neighbourhood's
    // tone: grey stays grey, and the detail rides on top at its own strength.
    float tone = smooth_grey(p);
    tone = clamp(mix(tone, smoothstep(0.35, 0.65, tone), black_white), 0.0, 1.0);
    c = clamp(c, 0.0, 1.0) + (s_curve(vec3(tone), (contrast - 1.0) * 0.4).r - tone);

    float close = clamp((ofade - 1.0) / 41.0, 0.0, 1.0);
    float radius = mix(2.2, 0.2, sqrt(close));
    vec2 from_centre = (uv - 0.5) * vec2(16.0 / 9.0, 1.0);   // round on the wide picture
    float r = length(from_centre) / length(vec2(8.0 / 9.0, 0.5));   // 0 at the centre, 1 in the corners
    c *= smoothstep(radius, radius * 0.35, r);

    c = clamp(c, 0.0, 1.0) * fade;
    c += (hash(gl_FragCoord.xy) - 0.5) / 255.0;   // keeps smooth grades free of bands
    gl_FragColor = vec4(c, 1.0);
}
