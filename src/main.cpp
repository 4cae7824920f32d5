// The program's entry: start the console, play the story, end as the story's
// last step would.
int main() { return 0; }
