// Exit codes of the program; every failure has its own.
#pragma once

enum ExitCode {
    kExitOk = 0,
    kExitSearchRange = 1,     // a search range is not "address size"
    kExitInit = 2,            // the probe library could not start
    kExitConnect = 3,         // probe or target could not be opened
    kExitNoControlBlock = 4,  // no RTT control block in the search ranges
    kExitChannel = 5,         // the channel could not be read or is not valid
    kExitLogFile = 6,         // the log file could not be created
    kExitReaderStart = 7,     // the reader thread could not be started
    kExitReaderFailed = 8,    // the reader stopped early (RdOff could not be written)
    kExitLogWrite = 9,        // writing the log file failed
    kExitNoAnswer = 10,       // the probe was not answering when the logging ended
    kExitEndedLate = 11,      // the run was still going a second after a stop and ended there
    kExitProbeChoice = -1,    // no probe, or several and none chosen
    kExitOptions = -3,        // bad command line
};
