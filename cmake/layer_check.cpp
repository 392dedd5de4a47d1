// Linked with one firmware library whole, to show it needs nothing above it.
int main() { return 0; }
