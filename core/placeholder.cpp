// Defines a single global integer that starts at zero.
int sardovin_placeholder;
