// The one command-line switch: any argument after the program name that starts
// with a lowercase f asks for a window instead of full screen.
#pragma once

inline bool windowed_requested(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (argv[i] && argv[i][0] == 'f')
            return true;
    return false;
}
