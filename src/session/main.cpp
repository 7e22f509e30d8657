// Entry point; the session is being assembled.
int main() { return 1; }
