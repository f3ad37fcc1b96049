// java -Xint Main NAME: runs NAME.run() once and prints "NAME result milliseconds".
public class Main {
    public static void main(String[] args) throws Exception {
        java.lang.reflect.Method run = Class.forName(args[0]).getDeclaredMethod("run");
        run.setAccessible(true);
        long t0 = System.nanoTime();
        Object result = run.invoke(null);
        System.out.printf("%s\t%s\t%.3f%n", args[0], result, (System.nanoTime() - t0) / 1e6);
    }
}
