// The per-module log setting: each interface module reads the system property
// "runtime.ovra.log" once at load time into a byte of its own. Nothing depends on it.
#pragma once

unsigned char ovraReadModuleLogSetting();
