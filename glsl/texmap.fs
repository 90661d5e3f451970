#version 120
// Plain texture map: the picture tinted and scaled in brightness.
uniform sampler2D texture;
uniform vec4 colour;
uniform float intensity;

varying vec2 uv;

void main()
{
    gl_FragColor = texture2D(texture, uv) * colour * intensity;
}
