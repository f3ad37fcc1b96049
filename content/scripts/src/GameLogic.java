class GameLogic {
    // The index of the code in the list that was just typed, -1 for none.
    static native int codeCheck(String[] codes);
}
