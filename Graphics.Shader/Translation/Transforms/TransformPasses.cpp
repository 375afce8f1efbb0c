/*
 * Runs the transforms one after another over the same function's blocks, each as a complete walk
 * that starts only if the pass's own IsEnabled agrees. A later pass walks the lists as the earlier
 * ones left them and so meets the operations they inserted. The order is therefore part of the
 * result: moving a line changes what the passes after it get to see.
 */
#include "Graphics.Shader/Translation/Transforms/TransformPasses.h"

#include "Graphics.Shader/Translation/Transforms/DrawParametersReplace.h"
#include "Graphics.Shader/Translation/Transforms/ForcePreciseEnable.h"
#include "Graphics.Shader/Translation/Transforms/GeometryToCompute.h"
#include "Graphics.Shader/Translation/Transforms/SharedAtomicSignedCas.h"
#include "Graphics.Shader/Translation/Transforms/SharedStoreSmallIntCas.h"
#include "Graphics.Shader/Translation/Transforms/ShufflePass.h"
#include "Graphics.Shader/Translation/Transforms/TexturePass.h"
#include "Graphics.Shader/Translation/Transforms/VectorComponentSelect.h"
#include "Graphics.Shader/Translation/Transforms/VertexToCompute.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

void TransformPasses::RunPasses(TransformContext& context) {
    RunPass<DrawParametersReplace>(context);
    RunPass<ForcePreciseEnable>(context);
    RunPass<VectorComponentSelect>(context);
    RunPass<TexturePass>(context);
    RunPass<SharedStoreSmallIntCas>(context);
    RunPass<SharedAtomicSignedCas>(context);
    RunPass<ShufflePass>(context);
    RunPass<VertexToCompute>(context);
    RunPass<GeometryToCompute>(context);
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
