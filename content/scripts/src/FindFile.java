// A folder listing: the names that match a pattern, one by one.
class FindFile {
    int handle = -1;
    // 0 files and folders, 1 files only, 2 folders only.
    int flags;

    native String first(String pattern, int flags);
    native String next();
    native void close();
}
