// The end of a load: its stream closed, its array given back.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "io/vertex_file.h"

void closeInputFile() {
    if (inputFile == nullptr)
        return;
    const int status = fclose(inputFile);
    inputFile = nullptr;
    if (status != 0) {
        printMessage("Couldn't close file.  Program aborted.\n");
        exit(0);
    }
}

void unloadVertices() {
    closeInputFile();
    free(myVertices);
    myVertices = nullptr;
}
