// Where the production finds its data: data/ and glsl/ relative to the working
// directory, or, when they are not there, beside the executable.
#pragma once

int data_dir_present(const char* dir);   // 1 when dir holds the soundtrack and the shader folder
int locate_data_dir();                   // keeps the working directory, or moves to the executable's folder; 1 if found
