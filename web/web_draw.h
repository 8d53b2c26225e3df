// The browser edition's picture: WebGL through GLES2, one shader and one
// vertex buffer, drawing what the game's drawing code gathered for the frame.
#pragma once

// After the video mode is set: compiles the program and makes the buffer.
// False when WebGL cannot be had.
bool web_draw_init();
// Before the screen draws: clears the canvas and starts the frame's batch.
void web_draw_begin();
// After it: sends the frame's batch to WebGL.
void web_draw_end();
