class Native {
    int ptr;
}
