// Threads that wait on render are woken once a frame, after it is drawn.
class Frontend {
    static Object render = new Object();
}
