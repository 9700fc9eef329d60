// A sound file bundled as a data: address (build.mjs's loader for .m4a).
declare module "*.m4a" {
  const address: string;
  export default address;
}
