// Sample data tool; being assembled.
int main() { return 1; }
