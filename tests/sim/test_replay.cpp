// placeholder until the replay table is recorded
