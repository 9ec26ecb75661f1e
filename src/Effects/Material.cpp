#include "Effects/Material.h"

#include "Engine/Technique.h"

// Materials select no technique yet, so nothing reaches this: the per-variable bindings come
// with the materials' effect variables.
void Technique::RegisterMaterialTuning(Material*, TuningControl&, const std::string&)
{
}
