// REELCAT: the sysop's catalogue tool.
int main() { return 0; }
