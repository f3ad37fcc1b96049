// Nothing: its whole-process time is the start-up that vm_compare.sh takes off the others'.
class Empty {
    static int run() {
        return 0;
    }
}
