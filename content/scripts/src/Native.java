// The base of every class whose objects have an engine peer: "ptr" holds its handle (0: none).
class Native {
    int ptr;
}
