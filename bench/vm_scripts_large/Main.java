// java -Xint Main NAME: runs NAME.run() once and prints its result.
public class Main {
    public static void main(String[] args) throws Exception {
        java.lang.reflect.Method run = Class.forName(args[0]).getDeclaredMethod("run");
        run.setAccessible(true);
        System.out.println(run.invoke(null));
    }
}
