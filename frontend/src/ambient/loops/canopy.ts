// The canopy loop's bytes as a data: address, for a page that cannot play the
// file from the app's own scheme (loaded only when that loop is played).
export { default } from "../../../public/ambient/canopy.m4a";
