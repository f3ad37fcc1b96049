// Intro movies. playVideo plays one movie file in a video window over the main window and returns
// when the movie ends, when the player holds Escape or closes the window; the thread's window
// messages keep flowing meanwhile. It reports nothing to the player: a movie that cannot be played
// returns at once, with a line in "diag.log" that names the file and the reason (no such file, not
// a movie that can be decoded, no display). The sound track plays when an audio device opens, and
// the movie plays silent otherwise.
//
// The file is read through Vfs, so a movie inside "data.rfi" plays too and names match without
// regard to case. A quit message that arrives while a movie plays ends the movie and stays queued
// for the main loop.
#pragma once

class MediaVideoWindow;

void playVideo(const char* path);

// The window that movies play in: the window layer's video window over its main window once it
// has one. Null (the default): each movie opens a window of its own for as long as it plays.
void setMovieVideoWindow(MediaVideoWindow* window);
