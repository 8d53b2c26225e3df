// The OpenGL state the whole game draws under: a fixed 1024 x 768 orthographic
// projection with its origin at the bottom-left, textures and alpha blending on.
#pragma once

void gl_setup_state();
