// REELHOUS: the restore-request door's entry point.
int main() { return 0; }
