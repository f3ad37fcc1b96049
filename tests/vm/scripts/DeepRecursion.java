// A method that calls itself without end stops the program once its thread holds too many
// frames, rather than taking all memory.
class DeepRecursion {
    static int down(int n) {
        return down(n + 1) + 1;
    }

    static void main() {
        Out.print("start");
        Out.print("never " + down(0));
    }
}
