// Holds the parsed Qt headers that every test program with windows shares.
