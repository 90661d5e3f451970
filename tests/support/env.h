// The environment of the test process on either system: the developer override
// and SDL's driver choice are set and removed through here, so that the tests
// that need no Linux tool build for Windows as well.
#pragma once

void test_set_env(const char* name, const char* value);   // name=value for this process and the libraries in it
void test_unset_env(const char* name);                      // name removed, as if never set
int test_process_id();                                      // this process's id, for names of its own
