// The main routine of the unit; filled in by the start-up work.
int main() { return 0; }
