// The demonstration program's entry point; the back-end comes from the program's selection file.
#include "uApplication.h"

int main(int argc, char** argv) {
  TApplication::ProvideRuntimeFolder();
  TApplication LApplication(argc, argv);
  return LApplication.Run();
}
