class Frontend {
    static Object render;
}
