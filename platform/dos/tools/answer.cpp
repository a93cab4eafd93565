namespace platform { void ProgramMain() {} }
